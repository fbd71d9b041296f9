// Pieces of the Google sign-in flow (firebaseClient::signInWithGoogle) that stand on
// their own. Pure functions; any thread.
#pragma once

#include <string>

#include "backend/firebase_client.h"

namespace qv {

// "http://127.0.0.1:<port>": no path, no trailing slash. The same text goes to Google,
// to the code exchange and to signInWithIdp. The address, not "localhost": a browser
// may try "localhost" on [::1] first, where another local user can be listening.
std::string loopbackRedirectURI(int port);

// googleAuthURL + "?" + the form-encoded parameters sorted by name: client_id,
// code_challenge, code_challenge_method (S256), redirect_uri, response_type (code),
// scope ("openid email profile") and state.
std::string googleAuthorizationURL(const backendEndpoints& endpoints, const std::string& redirectURI,
                                   const std::string& codeChallenge, const std::string& state);

}  // namespace qv
