// The content of the mini window's bookmark tree: the categories numbered
// above the built-in one (`Ordnungkat` > 0, so the built-in category and its
// entries never show) in their order, each with its entries in theirs, narrowed
// by the two switches of the mini window.
//
// Engine errors propagate to the caller. The queries are the data module's and
// are left closed; GUI thread only.
#pragma once

#include <vector>

#include "app/core/BookmarkRows.h"

class TZDXQuery;

// Filter.NurInetFav: favourite entries of favourite categories only;
// Filter.Verstecken: hidden categories and entries left out.
std::vector<TBookmarkTreeCategory> MiniLesezeichen(TZDXQuery& Kategorien, TZDXQuery& Adressen,
                                                   const TBookmarkFilter& Filter);
