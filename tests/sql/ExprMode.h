// The rule of the expression grammar a test text is parsed by: a search condition
// or a value expression.
#pragma once

enum TMode { Condition, Value };
