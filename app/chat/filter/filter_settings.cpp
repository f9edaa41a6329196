/*
 * Copies the whole filter, then replaces only the author in the copy.
 */
#include "app/chat/filter/filter_settings.h"

namespace corvalis {

FilterSettings FilterSettings::copyWith(CopyArg<QString> newAuthor) const
{
    FilterSettings copy = *this;
    copy.author = newAuthor.applyTo(author);
    return copy;
}

} // namespace corvalis
