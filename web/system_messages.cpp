// The reasons of system errors in the web build, spelled as the native
// build's C library spells them, so that a message names a failure in the
// same words on every platform ("loop: cannot open: Too many levels of
// symbolic links"). Linked with --wrap=strerror: every strerror call of the
// program, the C library's own included, comes here first; the errors not
// listed read the same in both libraries.
#include <cerrno>
#include <cstring>

extern "C" char* __real_strerror(int code);

extern "C" char* __wrap_strerror(int code) {
  static const struct {
    int code;
    const char* text;
  } NATIVE_TEXTS[] = {
      {EBUSY, "Device or resource busy"},
      {ECHILD, "No child processes"},
      {EDOM, "Numerical argument out of domain"},
      {EDQUOT, "Disk quota exceeded"},
      {EILSEQ, "Invalid or incomplete multibyte or wide character"},
      {EIO, "Input/output error"},
      {ELOOP, "Too many levels of symbolic links"},
      {EMFILE, "Too many open files"},
      {ENAMETOOLONG, "File name too long"},
      {ENOMEM, "Cannot allocate memory"},
      {ENOTSOCK, "Socket operation on non-socket"},
      {ENOTSUP, "Operation not supported"},
      {ENOTTY, "Inappropriate ioctl for device"},
      {EOVERFLOW, "Value too large for defined data type"},
      {ERANGE, "Numerical result out of range"},
      {ESPIPE, "Illegal seek"},
      {ETIMEDOUT, "Connection timed out"},
      {EXDEV, "Invalid cross-device link"},
  };
  for (const auto& entry : NATIVE_TEXTS) {
    if (entry.code == code) return const_cast<char*>(entry.text);
  }
  return __real_strerror(code);
}
