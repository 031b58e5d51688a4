// The translation unit that carries a shared precompiled header; it defines nothing.
