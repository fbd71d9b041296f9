#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/secret_store.h"
#include "backend/security_tool_output.h"
#include "base/process.h"
#include "base/strings.h"

namespace qv {

namespace {

// A value the tool's interactive mode reads as one quoted word: printable ASCII without
// quotes or backslashes. Anything else could end the word early and add arguments or a
// second command, so it is refused rather than escaped.
bool isQuotable(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\'' || c == '\\') return false;
  }
  return true;
}

// What the tool said, or its exit error when it said nothing.
std::string failureText(const ProcessRun& run) { return run.output.empty() ? run.err.text() : run.output; }

class securityToolStore final : public secretStore {
 public:
  explicit securityToolStore(std::string service) : service_(std::move(service)) {}

  Error store(const std::string& token) override {
    if (!isQuotable(token)) return Error::New("refresh token holds characters the keychain tool cannot take");
    if (!isQuotable(service_)) return Error::New("keychain service name cannot be quoted");
    // `security -i` reads its command from standard input: the token never shows up in
    // an argument list, which every local user can read.
    RunOptions options{.combineStderr = true};
    options.input = "add-generic-password -U -a \"" + std::string(refreshTokenAccount) + "\" -s \"" +
                    service_ + "\" -w \"" + token + "\"\n";
    ProcessRun run = runProcess({"security", "-i"}, options);
    // Interactive mode may exit 0 after a failed command; it then says why.
    std::string said = securityOutputWithoutPrompts(run.output);
    if (run.err) return Error::New(said.empty() ? run.err.text() : said);
    if (!said.empty()) return Error::New(said);
    return {};
  }

  Result<std::string> lookup() override {
    ProcessRun run =
        runProcess({"security", "find-generic-password", "-a", refreshTokenAccount, "-s", service_, "-w"},
                   RunOptions{.combineStderr = true});
    if (run.err) {
      if (securityOutputSaysNotFound(run.output)) return std::string();
      return Error::New(failureText(run));
    }
    return run.output;
  }

  Error clear() override {
    ProcessRun run =
        runProcess({"security", "delete-generic-password", "-a", refreshTokenAccount, "-s", service_},
                   RunOptions{.combineStderr = true});
    if (run.err && !securityOutputSaysNotFound(run.output)) return Error::New(failureText(run));
    return {};
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<secretStore> newSecurityToolStore(std::string service) {
  return std::make_unique<securityToolStore>(std::move(service));
}

}  // namespace qv
