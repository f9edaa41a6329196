#pragma once

namespace corvalis {

// The state of one chat session. Screens pick their page by it, so the order is part of the contract.
enum class ChatStatus {
    idle, // nothing loaded, or the session was cleared or disconnected
    connecting, // the input is being resolved
    live, // a live chat is being polled (also while a reconnect is pending)
    ended, // the stream is over, or reconnecting gave up
    error, // a failure ended the session; the controller's error() holds the text
    quotaExceeded, // the backend reported the video service's quota used up
    vodComments, // the comments of a video are shown
    replayImport, // a replay or a saved chat is shown
};

} // namespace corvalis
