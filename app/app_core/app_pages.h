#pragma once

namespace corvalis {

// Gives every built screen behind a pushed destination its page. Called once, where the app makes its
// router.
void registerAppPages();

} // namespace corvalis
