#pragma once

#include <QString>

// The bare keys of the preferences store. Per-user keys append "__" and the uid (or "guest").
namespace corvalis::prefs_keys {

inline const QString watchLists = QStringLiteral("crv_watch_lists");
inline const QString keywordFilters = QStringLiteral("crv_keyword_filters");
inline const QString dashboardColumns = QStringLiteral("crv_dashboard_columns");
inline const QString commentColumns = QStringLiteral("crv_comment_columns");
inline const QString zoom = QStringLiteral("crv_zoom");
inline const QString writeFeatures = QStringLiteral("crv_write_features_optin");
inline const QString favourites = QStringLiteral("crv_favourite_channels");
inline const QString subscriptions = QStringLiteral("crv_subscriptions_cache");
inline const QString myChannel = QStringLiteral("crv_my_channel_cache");
inline const QString ownApiKey = QStringLiteral("crv_own_youtube_api_key");
inline const QString autoLike = QStringLiteral("crv_auto_like");
inline const QString keepAwake = QStringLiteral("crv_keep_awake");
inline const QString patternRecentWindow = QStringLiteral("crv_pattern_recent_window");
inline const QString scheduledMessages = QStringLiteral("crv_scheduled_messages");
inline const QString layoutPresets = QStringLiteral("crv_layout_presets");
inline const QString channelLayoutBindings = QStringLiteral("crv_channel_layout_bindings");
inline const QString recentTranscripts = QStringLiteral("crv_recent_transcripts");
inline const QString recentScripts = QStringLiteral("crv_recent_scripts");
inline const QString savedChats = QStringLiteral("crv_saved_chats");
inline const QString recentVideos = QStringLiteral("crv_recent_videos");
inline const QString watchedVideos = QStringLiteral("crv_watched_videos");
// Videos marked unwatched by hand, which outweighs having been opened recently.
inline const QString unwatchedVideos = QStringLiteral("crv_unwatched_videos");
inline const QString channelMods = QStringLiteral("crv_channel_mods");
inline const QString hiddenAuthors = QStringLiteral("crv_hidden_authors");
inline const QString ignoredTopics = QStringLiteral("crv_ignored_topics");
inline const QString avatarCache = QStringLiteral("crv_avatar_cache");

// Device-only bookkeeping of the cloud mirror.
inline const QString syncMeta = QStringLiteral("crv_sync_meta");
// Mirrored keys whose last change has not reached the cloud yet.
inline const QString syncPending = QStringLiteral("crv_sync_pending");

// Global keys (no user suffix).
inline const QString legacyMigratedOwner = QStringLiteral("crv_legacy_migrated_owner");
inline const QString legacyWatchList = QStringLiteral("crv_watch_list");

inline const QString userKeyPrefix = QStringLiteral("crv_watch_lists__");
inline const QString guest = QStringLiteral("guest");

} // namespace corvalis::prefs_keys
