// Fluent syntax parser and resolver.
