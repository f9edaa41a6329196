#include "plugins/registry/web_view.h"
#include "plugins/registry/url_launcher.h"

#include "moc_web_view.cpp"
