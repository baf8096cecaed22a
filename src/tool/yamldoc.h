// A YAML stream read with libyaml into plain values: the tree of its first document, made of
// mappings, sequences and scalars, each with the line where it starts. The whole stream must be
// YAML 1.1 as libyaml reads it, aliases included; anything else is an error that names the line
// and column. An alias shares the node of its anchor, so no document grows past its text. Reading
// keeps no state between calls: any thread may read any document. Entries() gives a mapping's
// entries with YAML's merge keys (<<) applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tool::yamldoc {

enum class Kind { kNull, kScalar, kSequence, kMapping };

struct Node {
  Kind kind = Kind::kNull;
  int line = 1;  // counted from 1
  // A scalar's value as the document means it (escapes resolved, lines folded).
  std::string text;
  // The nodes of a sequence's items; of a mapping's keys and values, alternating.
  std::vector<size_t> items;
  // YAML's merge key: the plain scalar << or any node tagged !!merge. As a mapping's key, it
  // lends the mapping the entries of its value.
  bool merge = false;
};

// "!!seq", "!!map", "!!str", "!!null": a kind as error texts name it.
std::string_view KindName(Kind kind);

struct Document {
  // The nodes, root first; a stream without documents has a null root.
  std::vector<Node> nodes;

  const Node& root() const { return nodes[0]; }
  const Node& at(size_t i) const { return nodes[i]; }
};

base::Result<Document> Parse(std::string_view content);

// One entry of a mapping: its key's node and its value's.
struct Entry {
  size_t key = 0, value = 0;
};

// The entries of a mapping (a node of the document) with its merge keys applied: a merge key's
// value is a mapping or a list of mappings whose entries, their own merge keys applied first, the
// mapping takes in place of the merge key. The result is ordered so that of the entries of one key
// the last one counts: the mapping's own entries come last, wherever its merge keys stand; a later
// merge key's come after an earlier one's, and of a list the earlier mappings' after the later
// ones'. A mapping that merges in more than once lends its entries once, where they count; a
// mapping that reaches itself through merges adds nothing more. A merge key whose value is not a
// mapping or a list of mappings is an error that names the line of the value (or of the list's
// item) at fault: the first such one, read in document order. Time and memory are linear in the
// document's nodes, whatever its aliases.
base::Result<std::vector<Entry>> Entries(const Document& doc, size_t mapping);

}  // namespace tool::yamldoc
