/*
 * Passes buffer access and commits straight to the wrapped file writer.
 */
#include "export/TextSink.h"

#include "platform/TextFileWriter.h"

namespace verlanto {

std::string& FileTextSink::Buffer() { return file_.Buffer(); }

void FileTextSink::Commit() { file_.Commit(); }

}  // namespace verlanto
