#include "engine/sql/expr/ZDXParameterConstants.h"

#include <typeinfo>

#include "engine/sql/expr/ZDXExprNodes.h"

namespace {

// Nodes whose evaluation keeps nothing a constant's value decided beyond the
// evaluation itself (a LIKE's prepared pattern is checked against the pattern's
// bytes at every use), and whose shape the build does not choose by a value.
bool IsPlainNode(const TZDXExprNode& Node) {
  const std::type_info& type = typeid(Node);
  if (type == typeid(TZDXExprNodeField) || type == typeid(TZDXExprNodeConst) ||
      type == typeid(TZDXExprNodeArithmetic) || type == typeid(TZDXExprNodeStringFunction) ||
      type == typeid(TZDXExprNodeCast))
    return true;
  if (type == typeid(TZDXExprNodeComparison)) {
    if (static_cast<const TZDXExprNodeComparison&>(Node).FQuantifier != qUNDEFINED) return false;
    // UPPER or LOWER of a column against a parameter's value already of that
    // case is compared ignoring case (an index that ignores case serves it): the
    // value chose that, and the comparison keeps it for the next value.
    bool cased = false, parameter = false;
    for (const TZDXExprNodePtr& child : Node.Children) {
      if (child == nullptr) continue;
      cased = cased || ((child->Operator == doUPPER || child->Operator == doLOWER) &&
                        typeid(*child) == typeid(TZDXExprNodeStringFunction));
      parameter = parameter || (typeid(*child) == typeid(TZDXExprNodeConst) &&
                                static_cast<const TZDXExprNodeConst&>(*child).ParameterToken >= 0);
    }
    return !(cased && parameter);
  }
  if (type == typeid(TZDXExprNodeDateFunction)) return Node.Operator == doEXTRACT;
  if (type != typeid(TZDXExprNodeBoolean)) return false;
  switch (Node.Operator) {
    case doAND:
    case doOR:
    case doNOT:
    case doISNULL:
    case doISNOTNULL:
    case doIN:
    case doNOTIN:
    case doBETWEEN:
    case doNOTBETWEEN:
      return true;
    case doLIKE:
    case doNOTLIKE: {
      // A parameter's pattern decides the prefix range beside the LIKE.
      const TZDXExprNode* pattern = Node.Children.size() > 1 ? Node.Children[1].get() : nullptr;
      return pattern == nullptr || typeid(*pattern) != typeid(TZDXExprNodeConst) ||
             static_cast<const TZDXExprNodeConst*>(pattern)->ParameterToken < 0;
    }
    default:
      return false;
  }
}

}  // namespace

bool TZDXParameterConstants::Collect(TZDXExprNode* Root, bool PartialKey, std::int32_t ParameterTokens) {
  FConstants.clear();
  // The partial-key '*' is cut off a text constant by its value.
  if (Root == nullptr || PartialKey) return false;
  // Walked without recursion, as trees may be deep.
  std::vector<TZDXExprNode*> pending{Root};
  while (!pending.empty()) {
    TZDXExprNode* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (!IsPlainNode(*node)) {
      FConstants.clear();
      return false;
    }
    if (typeid(*node) == typeid(TZDXExprNodeConst)) {
      auto* constant = static_cast<TZDXExprNodeConst*>(node);
      if (constant->ParameterToken >= 0)
        FConstants.push_back({constant, constant->ParameterToken, constant->Value.DataType(), constant->Value.IsNull()});
    }
    for (const TZDXExprNodePtr& child : node->Children) pending.push_back(child.get());
  }
  // Every parameter token once: a token without its constant had its value read
  // by the build (a NULL text compared by = became IS NULL).
  bool complete = static_cast<std::int32_t>(FConstants.size()) == ParameterTokens;
  for (std::size_t i = 0; complete && i < FConstants.size(); ++i)
    for (std::size_t j = i + 1; complete && j < FConstants.size(); ++j)
      complete = FConstants[i].Token != FConstants[j].Token;
  if (!complete) FConstants.clear();
  return complete;
}

bool TZDXParameterConstants::Rebind(const std::vector<TToken>& Tokens) {
  for (const TConstant& c : FConstants) {
    if (c.Token >= static_cast<std::int32_t>(Tokens.size())) return false;
    const TToken& token = Tokens[static_cast<std::size_t>(c.Token)];
    if (token.TokenType != tktParameter || token.ParamValue == nullptr) return false;
    c.Node->TakeParameterValue(*token.ParamValue);
    if (c.Node->Value.DataType() != c.Type || c.Node->Value.IsNull() != c.IsNull) return false;
  }
  return true;
}
