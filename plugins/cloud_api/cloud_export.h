/*
 * Switches the shared library's symbols between export and import.
 */
#pragma once

#include <QtGlobal>

#if defined(CORVALIS_CLOUD_API_BUILD)
#define CORVALIS_CLOUD_API Q_DECL_EXPORT
#else
#define CORVALIS_CLOUD_API Q_DECL_IMPORT
#endif
