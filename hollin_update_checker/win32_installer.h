#pragma once

// Every call into the Windows API of the update path lives in win32_installer.cpp, which includes no Qt
// header and is compiled on Windows only. Texts are UTF-8, paths UTF-16.
#include <string>

namespace corvalis::update::win32 {

struct SignatureCheck {
    bool valid = false;
    std::string problem; // why the signature is not valid; empty when it is
    std::string signer; // the common name of the signing certificate's subject, when valid
};

// Checks the file's Authenticode signature against the machine's trust policy, with revocation checks on
// the signing chain, and reads who signed it. Shows no UI.
SignatureCheck VerifyAuthenticode(const std::u16string& path);

struct OpenOutcome {
    bool opened = false;
    std::string kind; // a short name of the failure, e.g. "fileNotFound"
    std::string message; // the system's description of the failure
};

// Opens the file with its default handler (for an installer: starts it) and reports errors instead of
// showing them.
OpenOutcome OpenWithDefaultHandler(const std::u16string& path);

} // namespace corvalis::update::win32
