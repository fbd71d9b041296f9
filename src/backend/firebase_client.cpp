#include "backend/firebase_client.h"

namespace qv {

firebaseClient::firebaseClient() = default;

}  // namespace qv
