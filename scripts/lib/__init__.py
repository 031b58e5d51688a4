"""Python helpers shared by Corvane's end-to-end checks and demo generator."""
