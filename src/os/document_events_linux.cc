// Nothing hands documents to a running program here: every run without a
// document is a run from a terminal.
#include "os/document_events.h"

namespace fsw {

bool StartedToReceiveDocuments() { return false; }

std::vector<std::string> CommandLineWords(std::vector<std::string> args) {
  return args;
}

Error OpenDocumentEvents(std::unique_ptr<DocumentEvents>*) {
  return Error::New("this system hands no documents over");
}

}  // namespace fsw
