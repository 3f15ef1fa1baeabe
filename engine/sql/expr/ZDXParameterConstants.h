// TZDXParameterConstants: the constants of an expression tree that hold parameter
// values, so that a tree kept for another run of its statement takes that run's
// values instead of being built again.
//
// A tree built from a kept statement's syntax pass is what the pass gives for the
// values of its run's parameters. For other values of the same kinds (type and
// nullness, which the kept statement checks) the build gives the same nodes, but
// for the values of the parameter constants, except where it reads a value itself:
// a LIKE pattern decides whether a prefix range is searched beside the LIKE, a
// NULL text compared by = or <> becomes IS NULL, and with partial keys a text's
// trailing '*' is cut off. Collect refuses such a tree, one with a node other than
// the plain operators whose evaluation keeps nothing a value decided (see
// ZDXParameterConstants.cpp), and one in which a parameter token of the condition
// has no constant of its own: what it accepts, with other values written into its
// constants, is the tree a build would give for them.
//
// Rebind writes a run's values into the constants as the build writes them
// (TZDXExprNodeConst::TakeParameterValue). It answers False when a value's type or
// nullness is not the one the tree was built with; the tree is then not to be
// used (some constants may hold the new values already).
//
// Ownership: the constants are the tree's; the tree must outlive this object's
// use of them.
//
// Thread safety: as the tree, one statement's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sql/lexer/ZDXLexer.h"
#include "engine/storage/values/ZDXTypes.h"

class TZDXExprNode;
class TZDXExprNodeConst;

class TZDXParameterConstants {
 public:
  // The parameter constants of the tree under Root, just built from a syntax
  // pass whose text holds ParameterTokens parameter tokens, with the values
  // they hold now; False (nothing kept) when the tree is refused (see above).
  bool Collect(TZDXExprNode* Root, bool PartialKey, std::int32_t ParameterTokens);
  // The values of the parameter tokens among Tokens (the command the tree was
  // built from, bound for this run) written into the constants.
  bool Rebind(const std::vector<TToken>& Tokens);
  void Clear() { FConstants.clear(); }

 private:
  struct TConstant {
    TZDXExprNodeConst* Node;  // not owned
    std::int32_t Token;
    TZDXBaseFieldType Type;
    bool IsNull;
  };
  std::vector<TConstant> FConstants;
};
