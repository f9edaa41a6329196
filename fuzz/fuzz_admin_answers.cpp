// Any JSON the backend may answer about the app's users: every reader either builds its record or throws
// json::FormatError, and every user read has a name to show.

#include "app/features/admin/admin_records.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace corvalis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<Json> json;
    try {
        json = Json::parse(data, data + size);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    try {
        const AdminUsersPage page = AdminUsersPage::fromJson(*json);
        for (const AdminUser& user : page.users) {
            // The label falls back to the uid, which is never longer than what was sent.
            if (user.label().size() > qsizetype(size)) {
                std::fprintf(stderr, "a label longer than the answer\n");
                std::abort();
            }
        }
    } catch (const json::FormatError&) {
    }
    try {
        AdminSummary::fromJson(*json);
    } catch (const json::FormatError&) {
    }
    return 0;
}
