// A YAML stream read with libyaml into plain values: the tree of its first document, made of
// mappings, sequences and scalars, each with the line where it starts. The whole stream must be
// YAML 1.1 as libyaml reads it, aliases included; anything else is an error that names the line
// and column. An alias shares the node of its anchor, so no document grows past its text. Reading
// keeps no state between calls: any thread may read any document.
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
};

struct Document {
  // The nodes, root first; a stream without documents has a null root.
  std::vector<Node> nodes;

  const Node& root() const { return nodes[0]; }
  const Node& at(size_t i) const { return nodes[i]; }
};

base::Result<Document> Parse(std::string_view content);

}  // namespace tool::yamldoc
