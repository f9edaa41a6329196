/*
 * Checks the Authenticode signature of a file and opens files through the Windows shell.
 * VerifyAuthenticode returns either the signer's name or a readable problem, and leaves it to the
 * caller to compare that name with the expected one. OpenWithDefaultHandler returns success, or a
 * kind of failure with the system's text for it. The two do not call each other, so any order
 * between checking and opening is the caller's to keep.
 */
#include "hollin_update_checker/win32_installer.h"

#include <windows.h>

#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

namespace corvalis::update::win32 {

namespace {

// wchar_t has 16 bits on Windows, so the units are copied one to one, surrogate pairs included.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::string Utf8(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    // This call only measures. The size includes the final null, so 1 means an empty text and 0 a
    // failure.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    // "abc" measures 4, so the string gets 3 characters and the second call writes its null over
    // the string's own terminator.
    std::string out(static_cast<size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The common name of the subject of the certificate that signed the file, read from the verification's
// own state, so that it is the certificate the signature was checked against.
std::string SignerName(HANDLE state)
{
    // The pointers obtained from here on belong to the verification state, so this must run before
    // that state is closed.
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
    if (!provider)
        return {};
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer)
        return {};
    // Index 0 is the signer's own certificate; higher ones lead towards the root.
    CRYPT_PROVIDER_CERT* certificate = ::WTHelperGetProvCertFromChain(signer, 0);
    if (!certificate || !certificate->pCert)
        return {};
    char commonName[] = szOID_COMMON_NAME;
    wchar_t name[512] = {};
    const DWORD length = ::CertGetNameStringW(
        certificate->pCert, CERT_NAME_ATTR_TYPE, 0, commonName, name, sizeof(name) / sizeof(name[0]));
    // The length counts the final null, so 1 means that the certificate has no common name.
    return length > 1 ? Utf8(name) : std::string();
}

std::string Hex(DWORD code)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "0x%08lX", static_cast<unsigned long>(code));
    return buffer;
}

// The system's text for an error code, without the trailing line break and full stop.
std::string SystemMessage(DWORD code)
{
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the
    // cast of the pointer's address below and the LocalFree afterwards.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? Utf8(buffer) : std::string();
    if (buffer)
        ::LocalFree(buffer);
    // "Access is denied.\r\n" becomes "Access is denied", which can be built into a longer
    // sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + Hex(code) : text;
}

std::string TrustProblem(LONG status)
{
    switch (static_cast<HRESULT>(status)) {
    case TRUST_E_NOSIGNATURE:
        return "the file is not signed";
    case TRUST_E_BAD_DIGEST:
        return "the file was changed after it was signed";
    case TRUST_E_EXPLICIT_DISTRUST:
        return "the signing certificate is explicitly distrusted";
    case TRUST_E_SUBJECT_NOT_TRUSTED:
        return "the signature is not trusted";
    case CERT_E_REVOKED:
        return "the signing certificate was revoked";
    case CERT_E_EXPIRED:
        return "the signing certificate has expired";
    case CERT_E_UNTRUSTEDROOT:
        return "the signing certificate does not lead to a trusted root";
    case CRYPT_E_SECURITY_SETTINGS:
        return "the signature was refused by this computer's security settings";
    default:
        // Other codes carry the hexadecimal value as well, so they can be looked up even when the
        // system has no text for them.
        return SystemMessage(static_cast<DWORD>(status)) + " (" + Hex(static_cast<DWORD>(status)) + ")";
    }
}

// A missing file and a missing folder give the same kind. Codes not listed become "error", and
// only the message tells them apart.
std::string OpenFailureKind(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "fileNotFound";
    case ERROR_NO_ASSOCIATION:
        return "noAppToOpen";
    case ERROR_ACCESS_DENIED:
        return "permissionDenied";
    case ERROR_CANCELLED:
        return "cancelled";
    default:
        return "error";
    }
}

} // namespace

SignatureCheck VerifyAuthenticode(const std::u16string& path)
{
    // Kept in a local because the file structure only points to its characters, which must last
    // until the closing call.
    const std::wstring widePath = Wide(path);

    WINTRUST_FILE_INFO file {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = widePath.c_str();

    WINTRUST_DATA data {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // Together with the provider flag below, this asks for a revocation check of the whole chain
    // except the root.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // VERIFY leaves the state open after the call, which is what lets SignerName read the
    // certificate.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window tells the system that no user is present to answer a
    // dialog.
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    SignatureCheck check;
    check.valid = status == ERROR_SUCCESS;
    // Must be read before the state is closed below. The name can be empty even for a valid
    // signature.
    if (check.valid)
        check.signer = SignerName(data.hWVTStateData);
    else
        check.problem = TrustProblem(status);

    // The verification keeps state that must be released whatever the outcome.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return check;
}

OpenOutcome OpenWithDefaultHandler(const std::u16string& path)
{
    const std::wstring widePath = Wide(path);

    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    // NOASYNC: the program ends soon after this returns, so the start must be complete by then.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = widePath.c_str();
    info.nShow = SW_SHOWNORMAL;

    OpenOutcome outcome;
    if (::ShellExecuteExW(&info)) {
        outcome.opened = true;
        return outcome;
    }
    // Read straight after the failure, before another system call can overwrite it.
    const DWORD code = ::GetLastError();
    outcome.kind = OpenFailureKind(code);
    outcome.message = SystemMessage(code);
    return outcome;
}

} // namespace corvalis::update::win32
