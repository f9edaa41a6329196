#pragma once

#include "plugins/registry/plugin_export.h"

namespace corvalis::plugins {
class WebViewFactory;
}

// The engine library's one entry, looked up by name once the library is loaded.
inline constexpr auto kWebViewEngineLibrary = "corvalis_webview_engine";
inline constexpr auto kWebViewEngineEntryName = "corvalisCreateWebViewEngine";

// A new factory of engine views; the caller owns it.
using WebViewEngineEntry = corvalis::plugins::WebViewFactory* (*)();

CORVALIS_PLUGIN_ENTRY corvalis::plugins::WebViewFactory* corvalisCreateWebViewEngine();
