// A control that reports a tag to the controller's dispatcher: the panel's buttons, the
// auto-arm switch and the choice rows. Main thread.
#pragma once

#include <cstdint>

namespace qv {

class taggedControl {
 public:
  virtual ~taggedControl() = default;
  virtual int64_t tag() const = 0;
};

}  // namespace qv
