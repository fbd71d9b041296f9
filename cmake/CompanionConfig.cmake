# The companion app's config.json for a deployed project, written from the same settings
# as the desktop build into <build>/companion/config.json; firebase/stage_hosting.js puts
# it beside the app's files for Firebase Hosting. (The local backend writes its own.)
set(QUIVVEL_COMPANION_URL "https://quivvel-guard.web.app/" CACHE STRING
  "The companion's own address on Firebase Hosting, ending in /")
set(QUIVVEL_GOOGLE_WEB_CLIENT_ID "" CACHE STRING
  "OAuth client id (type Web application) the companion signs in with")
set(QUIVVEL_WEB_PUSH_PUBLIC_KEY "" CACHE STRING
  "VAPID public key (base64url) the companion subscribes to alert pushes with")

set(_qv_companion_config "{}")
foreach(pair
    "apiKey=${QUIVVEL_FIREBASE_API_KEY_VALUE}"
    "googleClientId=${QUIVVEL_GOOGLE_WEB_CLIENT_ID}"
    "googleAuthURL=${QUIVVEL_GOOGLE_AUTH_URL_VALUE}"
    # Through the Hosting rewrite of firebase.json: the function on the app's own origin.
    "loginUserURL=${QUIVVEL_COMPANION_URL}loginUser"
    "identityToolkitURL=${QUIVVEL_IDENTITY_TOOLKIT_URL_VALUE}"
    "secureTokenURL=${QUIVVEL_SECURE_TOKEN_URL_VALUE}"
    "databaseURL=${QUIVVEL_RTDB_BASE_URL_VALUE}"
    "pushPublicKey=${QUIVVEL_WEB_PUSH_PUBLIC_KEY}")
  string(FIND "${pair}" "=" _qv_eq)
  string(SUBSTRING "${pair}" 0 ${_qv_eq} _qv_name)
  math(EXPR _qv_eq "${_qv_eq} + 1")
  string(SUBSTRING "${pair}" ${_qv_eq} -1 _qv_value)
  if(_qv_value MATCHES "[\"\\\\]")
    message(FATAL_ERROR "the companion setting ${_qv_name} may not hold quotes or backslashes")
  endif()
  string(JSON _qv_companion_config SET "${_qv_companion_config}" ${_qv_name} "\"${_qv_value}\"")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/companion/config.json CONTENT "${_qv_companion_config}\n")
