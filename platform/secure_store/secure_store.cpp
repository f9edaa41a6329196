/*
 * Gives the abstract interface's virtual destructor its one out-of-line definition.
 */
#include "platform/secure_store/secure_store.h"

namespace corvalis {

SecureStore::~SecureStore() = default;

} // namespace corvalis
