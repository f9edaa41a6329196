#pragma once

#include <QtGlobal>

#if defined(CORVALIS_PLUGIN_API_BUILD)
#define CORVALIS_PLUGIN_API Q_DECL_EXPORT
#else
#define CORVALIS_PLUGIN_API Q_DECL_IMPORT
#endif

// Registration entries of the plug-in libraries are plain C symbols so the host can import them by name.
#define CORVALIS_PLUGIN_ENTRY extern "C" Q_DECL_EXPORT
