with orders as (
    select
        id as order_id,
        customer_id,
        cast(ordered_at as date) as ordered_on,
        status
    from {{ ref('raw_orders') }}
)

select
    order_id,
    customer_id,
    ordered_on,
    status,
    status in ('completed', 'shipped') as is_fulfilled
from orders
