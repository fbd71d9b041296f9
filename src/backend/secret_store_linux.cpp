#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>

#include "backend/secret_store.h"

namespace qv {

namespace {

// What a person sees for the item in Seahorse or KWallet.
constexpr const char* itemLabel = "Quivvel: remembered Google sign-in";

// Matches items by account and service only, whatever schema wrote them, so an item
// stored earlier by another tool under the same pair is found and replaced too.
const SecretSchema* refreshTokenSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.quivvel.RefreshToken";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct gerrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using gerrorPtr = std::unique_ptr<GError, gerrorFree>;

// No Secret Service at all: no session bus, or no owner for the service's name.
bool isUnreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) return true;
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      return true;
    default:
      return false;
  }
}

Error fromGError(GError* raw) {
  gerrorPtr e(raw);
  // Remote errors arrive as "GDBus.Error:<name>: <message>"; keep the message.
  if (g_dbus_error_is_remote_error(e.get())) g_dbus_error_strip_remote_error(e.get());
  std::string message = e->message != nullptr ? e->message : "unknown error";
  if (isUnreachable(e.get())) return secretStoreUnreachableError(message);
  return Error::New(message);
}

class secretServiceStore final : public secretStore {
 public:
  explicit secretServiceStore(std::string service) : service_(std::move(service)) {}

  Error store(const std::string& token) override {
    MutexLock lock(mu_);
    GError* err = nullptr;
    secret_password_store_sync(refreshTokenSchema(), SECRET_COLLECTION_DEFAULT, itemLabel, token.c_str(),
                               nullptr, &err, "account", refreshTokenAccount, "service", service_.c_str(),
                               nullptr);
    if (err != nullptr) return fromGError(err);
    return {};
  }

  Result<std::string> lookup() override {
    MutexLock lock(mu_);
    GError* err = nullptr;
    gchar* secret = secret_password_lookup_sync(refreshTokenSchema(), nullptr, &err, "account",
                                                refreshTokenAccount, "service", service_.c_str(), nullptr);
    if (err != nullptr) return fromGError(err);
    if (secret == nullptr) return std::string();
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  Error clear() override {
    MutexLock lock(mu_);
    GError* err = nullptr;
    secret_password_clear_sync(refreshTokenSchema(), nullptr, &err, "account", refreshTokenAccount, "service",
                               service_.c_str(), nullptr);
    if (err != nullptr) return fromGError(err);
    return {};
  }

 private:
  // libsecret's shared service object is not meant for overlapping sync calls.
  Mutex mu_;
  const std::string service_;
};

}  // namespace

std::unique_ptr<secretStore> newSecretServiceStore(std::string service) {
  return std::make_unique<secretServiceStore>(std::move(service));
}

}  // namespace qv
