// The back end's blob store comes with the API client library but brings nothing to this program:
// it has no start-up work and sets no values, so main calls nothing here.
#pragma once

namespace blobstore {}  // namespace blobstore
