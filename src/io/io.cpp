// Placeholder translation unit so the text library always has a source.
