#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/ArchiveAccess.h"
#include "viewer/TagBuffers.h"
#include "viewer/TagColumns.h"

namespace verlanto {

class ClientDataSet;
class ProgressSink;

// The request the viewer starts with: everything of tag 1 up to tomorrow, 00:00:00.
std::string DefaultRequestText();

// "View": the request to every class database, every returned row and column.
void PlainView(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table);

// "View All (Slow)": tag by tag, pairing the rows of every tag by position. Returns T.
std::int64_t WideViewSlow(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table);

// "View All (Fast)" without its window work: fills the wide table database by database,
// reading the next class database while the current one is transferred. Returns the
// tags; the report tells which tags did not line up.
std::vector<ArchivedTag> WideViewFast(const ViewInputs& inputs, ArchiveObjects& archive,
                                      ClientDataSet& table, ProgressSink* progress,
                                      AlignmentReport& report, ReadMode reading = ReadMode::Ahead);

}  // namespace verlanto
