#include "core/tls_winhttp.h"

#include "core/text_windows.h"

#include <wincrypt.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace rookbook {
namespace {

struct CertFree {
  void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
using Cert = std::unique_ptr<const CERT_CONTEXT, CertFree>;

// A chain longer than this is refused; real ones have two to four links.
constexpr int kMaxChain = 8;

std::string problem(std::string_view what) { return "SSL certificate problem: " + std::string(what); }

// Every certificate of PEM text, in order.
std::vector<Cert> certificates_of(const std::string& pem) {
  std::vector<Cert> out;
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::size_t block = end + kEnd.size() - at;
    DWORD size = 0;
    if (CryptStringToBinaryA(pem.data() + at, static_cast<DWORD>(block), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                             nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (CryptStringToBinaryA(pem.data() + at, static_cast<DWORD>(block), CRYPT_STRING_BASE64HEADER, der.data(),
                               &size, nullptr, nullptr)) {
        if (const CERT_CONTEXT* c = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size)) {
          out.emplace_back(c);
        }
      }
    }
    at += block;
  }
  return out;
}

bool same_certificate(const CERT_CONTEXT* a, const CERT_CONTEXT* b) {
  return a->cbCertEncoded == b->cbCertEncoded &&
         std::equal(a->pbCertEncoded, a->pbCertEncoded + a->cbCertEncoded, b->pbCertEncoded);
}

// `issuer` names `cert`'s issuer and its key made `cert`'s signature, whatever the digest.
bool issued_by(const CERT_CONTEXT* cert, const CERT_CONTEXT* issuer) {
  return CertCompareCertificateName(X509_ASN_ENCODING, &cert->pCertInfo->Issuer, &issuer->pCertInfo->Subject) &&
         CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                           const_cast<CERT_CONTEXT*>(cert), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                           const_cast<CERT_CONTEXT*>(issuer), 0, nullptr);
}

// An authority by its basic constraints; a certificate without them is not one.
bool is_authority(const CERT_CONTEXT* cert) {
  const CERT_EXTENSION* ext = CertFindExtension(szOID_BASIC_CONSTRAINTS2, cert->pCertInfo->cExtension,
                                                cert->pCertInfo->rgExtension);
  if (ext == nullptr) return false;
  CERT_BASIC_CONSTRAINTS2_INFO info{};
  DWORD size = sizeof info;
  return CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, ext->Value.pbData, ext->Value.cbData, 0,
                             nullptr, &info, &size) &&
         info.fCA;
}

bool weak_digest(const CERT_CONTEXT* cert) {
  const std::string_view oid = cert->pCertInfo->SignatureAlgorithm.pszObjId;
  return oid == szOID_RSA_SHA1RSA || oid == szOID_RSA_MD5RSA || oid == szOID_ECDSA_SHA1 || oid == szOID_OIWSEC_sha1RSASign;
}

bool within_dates(const CERT_CONTEXT* cert) { return CertVerifyTimeValidity(nullptr, cert->pCertInfo) == 0; }

bool names_host(const CERT_CONTEXT* cert, std::wstring_view host) {
  wchar_t name[256];
  const DWORD n = CertGetNameStringW(cert, CERT_NAME_DNS_TYPE, 0, nullptr, name, 256);
  return n > 1 && CompareStringOrdinal(name, static_cast<int>(n - 1), host.data(), static_cast<int>(host.size()), TRUE) ==
                      CSTR_EQUAL;
}

// The chain from `leaf` up to one of `roots`, through what the server sent.
std::string check_chain(const CERT_CONTEXT* leaf, const std::vector<Cert>& roots, const TlsTrust& trust) {
  std::vector<Cert> held;  // the links found so far, above the leaf
  const CERT_CONTEXT* current = leaf;
  for (int depth = 0; depth < kMaxChain; ++depth) {
    if (trust.check_dates && !within_dates(current)) return problem("certificate has expired");
    for (const Cert& root : roots) {
      if (same_certificate(current, root.get())) return {};
      if (!issued_by(current, root.get())) continue;
      if (!trust.accept_weak_digest && weak_digest(current)) return problem("ca md too weak");
      if (trust.check_dates && !within_dates(root.get())) return problem("certificate has expired");
      return {};
    }
    // The server's own intermediates: the store WinHTTP filled from the handshake.
    const CERT_CONTEXT* next = nullptr;
    for (const CERT_CONTEXT* c = nullptr;
         (c = CertFindCertificateInStore(leaf->hCertStore, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                         &current->pCertInfo->Issuer, c)) != nullptr;) {
      if (!same_certificate(c, current) && is_authority(c) && issued_by(current, c)) {
        next = CertDuplicateCertificateContext(c);
        CertFreeCertificateContext(c);
        break;
      }
    }
    if (next == nullptr) return problem("unable to get local issuer certificate");
    if (!trust.accept_weak_digest && weak_digest(current)) return problem("ca md too weak");
    held.emplace_back(next);
    current = next;
  }
  return problem("certificate chain too long");
}

}  // namespace

bool apply_tls_trust(HINTERNET request, const TlsTrust& trust) {
  if (!trust.pinned_roots_pem) return true;  // WinHTTP's own checks, all of them
  DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  return WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
}

std::string verify_server_certificate(HINTERNET request, const TlsTrust& trust, std::wstring_view host) {
  if (!trust.pinned_roots_pem) return {};
  const std::vector<Cert> roots = certificates_of(*trust.pinned_roots_pem);
  if (roots.empty()) return problem("the pinned authority text holds no certificate");
  const CERT_CONTEXT* shown = nullptr;
  DWORD size = sizeof shown;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &shown, &size) || shown == nullptr) {
    return problem("the server showed no certificate");
  }
  const Cert leaf(shown);
  if (std::string fault = check_chain(leaf.get(), roots, trust); !fault.empty()) return fault;
  if (trust.check_host && !names_host(leaf.get(), host)) return problem("the certificate does not name the host");
  return {};
}

std::string winhttp_error_text(unsigned long code) {
  // The faults a user meets, in the words the program uses everywhere; the
  // system's own text for the rest.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return "the operation timed out";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED: return "Couldn't connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED: return "the connection was reset";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "Could not resolve host";
    case ERROR_WINHTTP_SECURE_FAILURE: return problem("the certificate is not trusted");
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's reply is not HTTP";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "the request was cancelled";
    default: break;
  }
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                 nullptr);
  std::string text = n > 0 ? narrow(std::wstring_view(buffer, n)) : std::string();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace rookbook
