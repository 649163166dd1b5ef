// vellum info and vellum verify-password: what a file's header says, and whether a password
// opens it.
#include <cstdio>
#include <iostream>

#include "crypto/cipher.h"
#include "engine/file/database_header.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "tools/vellum/commands.h"

namespace vlm::cli {
namespace {

const char* StateText(uint8_t state) {
  return state == TVLMMainHeader::kConsistent ? "consistent" : "not closed correctly";
}

}  // namespace

TVLMHeaderInfo InspectCheckedHeader(const std::string& file) {
  TVLMHeaderInfo info = InspectHeader(file);
  CheckEncryptionAgrees(info.Main, info.Crypto);
  return info;
}

bool FileIsEncrypted(const std::string& file) {
  return InspectCheckedHeader(file).Main.Encrypted != 0;
}

int RunInfo(const TCommandLine& line) {
  if (line.Arguments.size() != 1) {
    std::cerr << "usage: vellum info FILE\n";
    return kExitUnusable;
  }
  try {
    TVLMHeaderInfo info = InspectCheckedHeader(line.Arguments[0]);
    const TVLMMainHeader& m = info.Main;
    std::printf("file:              %s\n", line.Arguments[0].c_str());
    std::printf("signature:         %s\n", m.SignatureText().c_str());
    std::printf("version:           %.2f\n", m.Version);
    std::printf("header offset:     %lld\n", static_cast<long long>(info.HeaderPosition));
    std::printf("page size:         %u\n", m.PageSize);
    std::printf("pages per extent:  %u\n", m.PageCountInExtent);
    std::printf("page count:        %d\n", m.PageCount);
    std::printf("last used page:    %d\n", m.LastUsedPageNo);
    std::printf("change counter:    %d\n", m.ChangeCounter);
    std::printf("state:             %u (%s)\n", m.State, StateText(m.State));
    std::printf("next object id:    %d\n", info.NextObjectID);
    std::printf("encrypted:         %s\n", m.Encrypted ? "yes" : "no");
    if (m.Encrypted) {
      std::string_view name = CipherName(info.Crypto.CryptoAlgorithm);
      std::printf("cipher:            %u %s\n", info.Crypto.CryptoAlgorithm,
                  name.empty() ? "(unknown)" : std::string(name).c_str());
    }
    return kExitOk;
  } catch (const EVLMException& e) {
    std::cerr << e.what() << "\n";
    return kExitUnusable;
  }
}

int RunVerifyPassword(const TCommandLine& line) {
  if (line.Arguments.size() != 1) {
    std::cerr << "usage: vellum verify-password FILE\n";
    return kExitUnusable;
  }
  const std::string& file = line.Arguments[0];
  try {
    TVLMHeaderInfo info = InspectCheckedHeader(file);
    if (!info.Main.Encrypted) {
      std::cout << "The file is not encrypted: any password opens it.\n";
      return kExitOk;
    }
    std::string password = ReadPassword(line.Password, "Password: ");
    TVLMDatabaseHeader header;
    TVLMOpenOptions options;
    options.ReadOnly = true;  // checking a password must not disturb anybody using the file
    try {
      header.OpenFile(file, TVLMPassword(password, info.Crypto.CryptoAlgorithm), options);
    } catch (...) {
      SecureWipe(password);
      throw;
    }
    SecureWipe(password);
    header.Close();
    std::cout << "Password accepted.\n";
    return kExitOk;
  } catch (const EVLMException& e) {
    std::cerr << e.what() << "\n";
    return e.NativeError() == 30445 ? kExitFailed : kExitUnusable;
  } catch (const std::runtime_error& e) {
    std::cerr << "vellum: " << e.what() << "\n";
    return kExitUnusable;
  }
}

}  // namespace vlm::cli
