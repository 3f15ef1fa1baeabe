/*
 * Clamps a MyDLG request before it is shown. An EscBtn below 0 or beyond the last button becomes
 * 0, so Escape presses nothing.
 */
#include "app/core/Prompter.h"

TMyDLGRequest NormaliseMyDLG(TMyDLGRequest Request) {
  constexpr std::size_t MaxButtons = 9;
  if (Request.Buttons.size() > MaxButtons) Request.Buttons.resize(MaxButtons);
  if (Request.Buttons.empty()) Request.Buttons.push_back("&OK");
  const int count = static_cast<int>(Request.Buttons.size());
  if (Request.DefBtn <= 0 || Request.DefBtn > count) Request.DefBtn = 1;
  if (Request.EscBtn < 0 || Request.EscBtn > count) Request.EscBtn = 0;
  return Request;
}
