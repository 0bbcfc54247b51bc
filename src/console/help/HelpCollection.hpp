// The operator's own copy of the manual's help collection: Qt Help keeps its full-text index beside the collection,
// and the installed one is not the operator's to write.
#pragma once
#include <QString>

namespace kestrin::console {

// A collection in the operator's cache folder that registers the documentation of INSTALLED (by its absolute
// path), copied anew whenever the installed collection or its documentation changes, with the old search index
// dropped. INSTALLED itself when it does not exist or the copy cannot be made.
QString userHelpCollection(const QString& installed);

}  // namespace kestrin::console
