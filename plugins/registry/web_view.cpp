#include "plugins/registry/web_view.h"
#include "plugins/registry/url_launcher.h"
