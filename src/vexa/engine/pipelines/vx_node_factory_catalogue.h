#pragma once

// The factory map every pipeline of a media engine creates its nodes from.

#include "src/vexa/core/vx_node_factory.h"

namespace vexa {

// Fills `out` with the factories of the node kinds this build has, in the
// catalogue's order; names already present are replaced. A kind whose
// factory is missing makes create_node log and answer null.
void build_node_factory_map(VXNodeFactoryMap* out);

}  // namespace vexa
