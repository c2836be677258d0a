// Placeholder translation unit so the Python layer library always has a source.
