// Placeholder translation unit so the library always has a source.
namespace vellumark::foundation {
const char* product_name() { return "Vellumark"; }
}  // namespace vellumark::foundation
