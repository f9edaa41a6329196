# Build settings, compiled into one generated header. The defaults point at local addresses so that the
# local run works against the emulators and fakes; a release build sets real values on the command line.
# Secret values are never printed by the build.
set(CORVALIS_BACKEND_BASE_URL "http://127.0.0.1:8787" CACHE STRING "Backend API base address")
set(CORVALIS_PELTARO_BASE_URL "http://127.0.0.1:8788" CACHE STRING "Peltaro API base address")
set(CORVALIS_YOUTUBE_API_BASE_URL "https://www.googleapis.com" CACHE STRING
  "YouTube Data API base address (paths under /youtube/v3/ are appended)")
set(CORVALIS_OAUTH_AUTH_BASE_URL "https://accounts.google.com" CACHE STRING
  "Google OAuth authorisation endpoint host (path /o/oauth2/v2/auth is appended)")
set(CORVALIS_OAUTH_TOKEN_BASE_URL "https://oauth2.googleapis.com" CACHE STRING
  "Google OAuth token endpoint host (path /token is appended)")
set(CORVALIS_OAUTH_CLIENT_ID "" CACHE STRING "OAuth desktop client identifier")
set(CORVALIS_OAUTH_CLIENT_SECRET "" CACHE STRING "OAuth desktop client secret (secret)")
set(CORVALIS_FIREBASE_API_KEY "demo-api-key" CACHE STRING "Cloud project web API key (secret)")
set(CORVALIS_FIREBASE_APP_ID "1:0:web:0" CACHE STRING "Cloud project application id")
set(CORVALIS_FIREBASE_MESSAGING_SENDER_ID "0" CACHE STRING "Cloud project messaging sender id")
set(CORVALIS_FIREBASE_PROJECT_ID "demo-corvalis" CACHE STRING "Cloud project id")
set(CORVALIS_FIREBASE_AUTH_DOMAIN "demo-corvalis.firebaseapp.com" CACHE STRING "Cloud auth domain")
set(CORVALIS_FIREBASE_STORAGE_BUCKET "demo-corvalis.appspot.com" CACHE STRING "Cloud storage bucket")
set(CORVALIS_STORAGE_DOWNLOAD_BASE_URL "https://firebasestorage.googleapis.com" CACHE STRING
  "Cloud storage download host for the update manifests")
set(CORVALIS_DISPLAY_PAGE_URL "http://127.0.0.1:8789/#/display" CACHE STRING "Display page address")
set(CORVALIS_WATCH_BASE_URL "https://www.youtube.com" CACHE STRING "Video service public web host")
set(CORVALIS_ADMIN_EMAILS "" CACHE STRING "Administrator allow-list, e-mail addresses separated by ;")
set(CORVALIS_SUPPORT_EMAIL "support@example.com" CACHE STRING "Support e-mail address")
set(CORVALIS_INSTALLER_PUBLISHER "Hollin App Development" CACHE STRING
  "The name (common name of the certificate's subject) an update installer must be signed by")
mark_as_advanced(CORVALIS_OAUTH_CLIENT_SECRET CORVALIS_FIREBASE_API_KEY)

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/corvalis/build_settings.h @ONLY)

add_library(corvalis_build_settings INTERFACE)
target_include_directories(corvalis_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
