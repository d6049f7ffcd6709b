#pragma once

namespace verlanto {

// Where long work reports how far it has got: a position of 0 to 100 (more shows a
// full bar). The progress window and the command-line bar are two adapters of it.
class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    virtual void SetPosition(int position) = 0;
};

}  // namespace verlanto
