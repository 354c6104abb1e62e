// What every device backend (keying port or tone sink) tells about itself
// before it is opened, and what opening one gives back.
#pragma once

#include <memory>
#include <string>

// A static description of a kind of device, kept apart from any open one:
// each entry of the backend registry has one. Kind names the backend in its
// binding and in error messages; Title and Summary tell the operator on the
// Hardware page what the kind is and needs (KindDescription).
struct BackendInfo {
  const char* Kind;     // the binding's word: "sim", "ppdev", "serial", "alsa", ...
  const char* Title;    // a short name for a list
  const char* Summary;  // one line on what it does and needs
};

// The device, or the errno value and a message naming the operation, the
// device, the reason and the fix.
template <class T>
struct OpenResult {
  std::unique_ptr<T> Device;
  int Errno = 0;
  std::string Error;
};
