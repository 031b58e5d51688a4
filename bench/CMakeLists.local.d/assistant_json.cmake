# The assistant worker's JSON: a Messages request from a long transcript, an 8 MiB answer, the key
# masking against a plain search, and reading a transcript back.
corvane_bench(bench_assistant_json LIBS corv_assistant)
