// A file layer that passes everything to another one: the base of the test
// layers, which override only what they are about.
#pragma once

#include <memory>

#include "host/platform.h"

namespace host {

class ForwardingFiles : public Files {
 public:
  explicit ForwardingFiles(Files& inner) : inner_(inner) {}

  std::unique_ptr<File> Open(const GbkText& path, OpenMode mode, OpenError* why) override {
    return inner_.Open(path, mode, why);
  }
  OpenError Identify(const GbkText& path, FileIdentity* identity) override { return inner_.Identify(path, identity); }
  std::unique_ptr<Replacement> StartReplacing(const GbkText& path) override { return inner_.StartReplacing(path); }

 protected:
  Files& inner() { return inner_; }

 private:
  Files& inner_;
};

}  // namespace host
