# Build-time settings compiled into the generated header <quivvel/build_settings.h>.
# The `dev` preset points the endpoints at the local backend on loopback.
set(QUIVVEL_APP_ID "app.quivvel.guard" CACHE STRING "Application id (keys the derived device id)")

# Backend endpoints and keys. An empty cache value takes the default for the chosen
# backend, so switching QUIVVEL_LOCAL_BACKEND in an existing build folder still works.
option(QUIVVEL_LOCAL_BACKEND "Point the backend endpoints at the local backend on loopback" OFF)
set(QUIVVEL_LOCAL_BACKEND_ORIGIN "http://127.0.0.1:9100" CACHE STRING "Origin of the local backend")
if(QUIVVEL_LOCAL_BACKEND)
  set(_qv_default_rtdb "${QUIVVEL_LOCAL_BACKEND_ORIGIN}/rtdb")
  set(_qv_default_login_user "${QUIVVEL_LOCAL_BACKEND_ORIGIN}/loginUser")
  set(_qv_default_identity_toolkit "${QUIVVEL_LOCAL_BACKEND_ORIGIN}/identitytoolkit/v1/accounts:")
  set(_qv_default_secure_token "${QUIVVEL_LOCAL_BACKEND_ORIGIN}/securetoken/v1/token")
  set(_qv_default_google_auth "${QUIVVEL_LOCAL_BACKEND_ORIGIN}/o/oauth2/v2/auth")
else()
  set(_qv_default_rtdb "https://quivvel-guard-default-rtdb.firebaseio.com")
  set(_qv_default_login_user "https://us-central1-quivvel-guard.cloudfunctions.net/loginUser")
  set(_qv_default_identity_toolkit "https://identitytoolkit.googleapis.com/v1/accounts:")
  set(_qv_default_secure_token "https://securetoken.googleapis.com/v1/token")
  set(_qv_default_google_auth "https://accounts.google.com/o/oauth2/v2/auth")
endif()
# A cache variable whose empty value means `default`; VAR_VALUE is what gets compiled in.
macro(quivvel_backend_setting var default doc)
  set(${var} "" CACHE STRING "${doc} (empty: the default)")
  if("${${var}}" STREQUAL "")
    set(${var}_VALUE "${default}")
  else()
    set(${var}_VALUE "${${var}}")
  endif()
endmacro()
quivvel_backend_setting(QUIVVEL_RTDB_BASE_URL "${_qv_default_rtdb}"
  "Realtime Database origin, no trailing slash")
quivvel_backend_setting(QUIVVEL_LOGIN_USER_URL "${_qv_default_login_user}" "URL of the loginUser function")
quivvel_backend_setting(QUIVVEL_IDENTITY_TOOLKIT_URL "${_qv_default_identity_toolkit}"
  "Identity Toolkit REST base, ending in /v1/accounts:")
quivvel_backend_setting(QUIVVEL_SECURE_TOKEN_URL "${_qv_default_secure_token}" "Secure-token endpoint")
quivvel_backend_setting(QUIVVEL_GOOGLE_AUTH_URL "${_qv_default_google_auth}" "Google OAuth 2.0 authorization endpoint")
quivvel_backend_setting(QUIVVEL_FIREBASE_API_KEY "AIzaSyQuivvelPlaceholderApiKey000000000"
  "Firebase Web API key")
quivvel_backend_setting(QUIVVEL_GOOGLE_CLIENT_ID
  "000000000000-quivvelplaceholderclientid000000.apps.googleusercontent.com" "Google OAuth 2.0 client id")
quivvel_backend_setting(QUIVVEL_KEYCHAIN_SERVICE "app.quivvel.guard"
  "Service attribute of the stored refresh token")

# Where the Linux accelerometer reader looks for IIO devices; the environment variable
# QUIVVEL_IIO_ROOT overrides it at run time (local runs and tests use a fake folder).
set(QUIVVEL_IIO_SYSFS_ROOT "/sys/bus/iio/devices" CACHE STRING "Folder holding the IIO devices (iio:deviceN)")

# Update checks: the appcast feed (https; empty builds without update checks), how often
# it is read, and how long after start the first scheduled check waits.
set(QUIVVEL_UPDATE_FEED_URL "https://quivvel-guard.web.app/appcast.xml" CACHE STRING
  "Appcast feed of Quivvel releases, https (empty: no update checks)")
set(QUIVVEL_UPDATE_CHECK_INTERVAL_SECONDS "86400" CACHE STRING "Seconds between scheduled update checks")
set(QUIVVEL_UPDATE_FIRST_CHECK_DELAY_SECONDS "120" CACHE STRING
  "Seconds from start to the first scheduled update check")
option(QUIVVEL_UPDATE_FEED_ALLOW_LOOPBACK_HTTP
  "Also accept a plain-http feed on a loopback host (local runs against a fake feed)" OFF)
foreach(var QUIVVEL_UPDATE_CHECK_INTERVAL_SECONDS QUIVVEL_UPDATE_FIRST_CHECK_DELAY_SECONDS)
  if(NOT "${${var}}" MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${var} must be a whole number of seconds above 0, not \"${${var}}\"")
  endif()
endforeach()
if(NOT "${QUIVVEL_UPDATE_FEED_URL}" STREQUAL "")
  string(TOLOWER "${QUIVVEL_UPDATE_FEED_URL}" _qv_feed)
  if(NOT _qv_feed MATCHES "^https://" AND
     NOT (QUIVVEL_UPDATE_FEED_ALLOW_LOOPBACK_HTTP AND _qv_feed MATCHES "^http://(127\\.0\\.0\\.1|localhost|\\[::1\\])[:/]"))
    message(FATAL_ERROR "QUIVVEL_UPDATE_FEED_URL must be an https URL, not \"${QUIVVEL_UPDATE_FEED_URL}\"")
  endif()
endif()
if(QUIVVEL_UPDATE_FEED_ALLOW_LOOPBACK_HTTP)
  set(QUIVVEL_UPDATE_FEED_ALLOW_LOOPBACK_HTTP_VALUE true)
else()
  set(QUIVVEL_UPDATE_FEED_ALLOW_LOOPBACK_HTTP_VALUE false)
endif()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/build_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/quivvel/build_settings.h @ONLY)
