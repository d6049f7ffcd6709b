#pragma once

#include <string>

namespace verlanto {

class TextFileWriter;

// Where an export's text goes: lines are appended to Buffer() and handed on with
// Commit(), which writes out whatever the sink holds once enough has gathered. Every
// write is checked; a failure throws.
class TextSink {
  public:
    virtual ~TextSink() = default;
    virtual std::string& Buffer() = 0;
    virtual void Commit() = 0;
};

// The buffered file writer of the viewer's "Export to CSV" as a sink.
class FileTextSink : public TextSink {
  public:
    explicit FileTextSink(TextFileWriter& file) : file_(file) {}
    std::string& Buffer() override;
    void Commit() override;

  private:
    TextFileWriter& file_;
};

}  // namespace verlanto
