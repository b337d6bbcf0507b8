// Test builds only: routes the web engine's traffic through a local HTTPS test
// server and accepts that server's self-signed certificate for the host names
// it carries, nothing else. Both come from the test's environment:
//   KABUK_TEST_PROXY  the proxy address, e.g. "http://127.0.0.1:40123"
//   KABUK_TEST_CERT   the server's certificate (PEM)
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "kabuk/runtime/gtk/web_context_hook.h"

namespace {

void allow_test_certificate(WebKitWebContext* context, const char* path) {
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(path, &error);
  if (!cert) {
    std::fprintf(stderr, "test network: %s\n", error->message);
    g_error_free(error);
    return;
  }
  GPtrArray* names = nullptr;
  g_object_get(cert, "dns-names", &names, nullptr);
  for (guint i = 0; names && i < names->len; ++i) {
    gsize size = 0;
    auto* data = static_cast<const char*>(
        g_bytes_get_data(static_cast<GBytes*>(g_ptr_array_index(names, i)), &size));
    gchar* host = g_strndup(data, size);
    webkit_web_context_allow_tls_certificate_for_host(context, cert, host);
    g_free(host);
  }
  if (names) g_ptr_array_unref(names);
  g_object_unref(cert);
}

void configure(WebKitWebContext* context) {
  if (const char* cert = std::getenv("KABUK_TEST_CERT")) allow_test_certificate(context, cert);
  if (const char* proxy = std::getenv("KABUK_TEST_PROXY")) {
    const char* const no_exceptions[] = {nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, no_exceptions);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        settings);
    webkit_network_proxy_settings_free(settings);
  }
}

[[maybe_unused]] const bool registered =
    (kabuk::runtime::gtk::set_web_context_hook(&configure), true);

}  // namespace
