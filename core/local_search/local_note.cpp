/*
 * Folds a field's text before moving it, since the moved-from string could no longer be folded.
 */
#include "core/local_search/local_note.h"

#include "core/local_search/fold.h"

namespace velto::core::local_search {

NoteField make_field(std::string text, FieldKind kind) {
    std::string folded = fold(text);
    return NoteField{std::move(text), std::move(folded), kind};
}

}  // namespace velto::core::local_search
