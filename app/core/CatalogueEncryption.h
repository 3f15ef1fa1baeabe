// Whether the catalogue open in a database component is encrypted, as its file
// says: a password the component holds proves nothing, since it stays from an
// encrypted catalogue opened before and the engine ignores it for a file that
// has none.
#pragma once

class TZDXDatabase;

// False while Database is not connected or does not work on a file.
bool KatalogVerschluesselt(const TZDXDatabase& Database);
