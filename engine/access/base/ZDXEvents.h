// Event types shared by the database access components.
#pragma once

#include <functional>

namespace rtl {
class TComponent;
}

// Progress of a long operation (a rebuild, a table copy, a batch move):
// PercentDone from 0 to 100; the handler sets Continue to False to stop it.
using TZDXProgressEvent = std::function<void(rtl::TComponent& Sender, int PercentDone, bool& Continue)>;

// Before and After events of a table transfer: DataSet is the table.
using TZDXDataSetNotifyEvent = std::function<void(rtl::TComponent& DataSet)>;
