class Error(Exception):
    """What the panel or its device layer refused, with the library's reason."""
