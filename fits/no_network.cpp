// CFITSIO's network drivers (http, https, ftp through libcurl) answered without libcurl,
// for a build that links CFITSIO's static archive: this program opens local files and
// memory only (fits_open_diskfile, fits_open_memfile, fits_create_memfile), so the
// drivers are never asked to open anything; were they asked, every network open fails
// (no handle). Linking the shared CFITSIO instead loads libcurl and some thirty libraries
// behind it (TLS, Kerberos, LDAP) at every start of the program (doc/fits.md, the process
// start). The declarations are libcurl's C interface, by value types only.

extern "C" {

int curl_global_init(long) {
  return 0;
}
void curl_global_cleanup() {}
void* curl_easy_init() {
  return nullptr;
}
void curl_easy_cleanup(void*) {}
int curl_easy_setopt(void*, int, ...) {
  return 43;
}  // CURLE_BAD_FUNCTION_ARGUMENT
int curl_easy_perform(void*) {
  return 2;
}  // CURLE_FAILED_INIT
}
